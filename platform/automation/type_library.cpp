#include "platform/automation/type_library.h"
