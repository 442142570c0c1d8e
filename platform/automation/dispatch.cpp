#include "platform/automation/dispatch.h"
