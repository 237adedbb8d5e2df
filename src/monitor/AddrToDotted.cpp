/*
 * Hands the address to DottedQuad::toText unchanged, with no byte swapping here.
 */
#include "monitor/AddrToDotted.h"

#include "platform/DottedQuad.h"

QString AddrToDotted(std::uint32_t Addr) {
    return DottedQuad::toText(Addr);
}
