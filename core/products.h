// The products the panel knows by product id and the names it gives them:
// one row a product, read by the found event, the screening of fieldbus
// frames and the main units' forwarding.
#pragma once

#include <cstdint>

struct Product {
    uint8_t pid;
    const wchar_t* typeName;      // the device's type in its found event and trace
    const wchar_t* fieldbusName;  // its name in the traces of fieldbus frames; null: it takes none
    bool forwarded;               // a main unit forwards fieldbus frames to it and back
};

// The row of a product id; null for an id no product has.
const Product* FindProduct(unsigned pid);

// The type name of a product id: "UNKNOWN" for an id no product has.
const wchar_t* ProductTypeName(unsigned pid);

// The fieldbus name of a product that a main unit forwards fieldbus frames
// to ("SENSOR", "BAR", "DREVAN", "ZT_COM_TALMOR"), or null for every other id.
const wchar_t* ForwardedProductName(unsigned pid);
