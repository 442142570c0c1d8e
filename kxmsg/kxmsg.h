// Lodrix: the property model and the three readers.
#pragma once

#include "kxmsg/KXMSGCnst.h"
#include "kxmsg/KXMSGTags.h"
#include "kxmsg/category.h"
#include "kxmsg/eml_reader.h"
#include "kxmsg/formats.h"
#include "kxmsg/limits.h"
#include "kxmsg/message.h"
#include "kxmsg/msg_reader.h"
#include "kxmsg/property.h"
#include "kxmsg/tnef_reader.h"
