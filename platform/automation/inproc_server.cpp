#include "platform/automation/inproc_server.h"
