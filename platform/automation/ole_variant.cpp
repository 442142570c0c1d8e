#include "platform/automation/ole_variant.h"
