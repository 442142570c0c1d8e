#include "platform/automation/object.h"
