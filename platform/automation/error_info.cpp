#include "platform/automation/error_info.h"
