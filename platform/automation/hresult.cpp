#include "platform/automation/hresult.h"
