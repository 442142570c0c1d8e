// Placeholder until the registry files land.
#include "platform/automation/registry.h"
