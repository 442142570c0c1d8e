#include "platform/automation/auto_object.h"
