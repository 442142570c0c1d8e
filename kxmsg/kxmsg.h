// Lodrix: the property model, the three readers and the loader that picks one, the output
// formats the model is written in, and the UTF-8 helpers for the model's UTF-16 text and
// the exceptions the library raises.
#pragma once

#include "../platform/exception.h"
#include "../platform/utf8.h"
#include "KXMSGCnst.h"
#include "KXMSGTags.h"
#include "category.h"
#include "eml_reader.h"
#include "formats.h"
#include "limits.h"
#include "message.h"
#include "msg_reader.h"
#include "output_format.h"
#include "property.h"
#include "tnef_reader.h"
