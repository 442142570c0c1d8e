// The attribute-to-tag table of the TNEF reader, which tests check row by row. Not
// installed: callers read streams through TKXTNEFFile.
#pragma once

#include <cstdint>

namespace kx {

// The MAPI tag a TNEF attribute is stored under (TnefAttributeMap by the low 16 bits; the
// attribute itself when the map has no row for it).
uint32_t AttributeToTag(uint32_t attribute);

}  // namespace kx
