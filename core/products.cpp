/*
 * Keeps the product rows in one constant table and finds them by a linear scan. Both name
 * functions go through FindProduct, so an id without a row, such as the panel's 0x71, gets their
 * fallback.
 */
#include "core/products.h"

#include "core/productid.h"

namespace {

// A fieldbus name alone does not make a product forwarded: 0x77 is named EXBAR but has the flag
// false, so ForwardedProductName(0x77) gives null.
constexpr Product kKnownProducts[] = {
    // product id, type name, fieldbus name, forwarded
    {PID_SENSOR, L"SENSOR_OSTREL", L"SENSOR", true},
    {PID_BAR, L"LUMETRA_OSTREL", L"BAR", true},
    {PID_EXBAR, L"LUMETRA_OSTREL_EX", L"EXBAR", false},
    {PID_DREVAN, L"DREVAN", L"DREVAN", true},
    {PID_CHARGER_81, L"OSSIK_OSTREL", nullptr, false},
    {PID_CHARGER_82, L"PELLAN", nullptr, false},
    {PID_GARVEL, L"GARVEL", nullptr, false},
    {PID_TELVORIN, L"TELVORIN", nullptr, false},
    {PID_NOZZLE, L"BRIXOLAN/NOZZLE", nullptr, false},
    {PID_VORNIX, L"VORNIX", nullptr, false},
    {PID_TALMOR, L"ZT_COM_TALMOR", L"ZT_COM_TALMOR", true},
    {PID_ANALOG_CHARGER, L"ANALOG_CHARGER", nullptr, false},
    {PID_ANALOG_DEVICE, L"ANALOG_DEVICE", nullptr, false},
};

}  // namespace

const Product* FindProduct(unsigned pid) {
    for (const Product& p : kKnownProducts)
        if (p.pid == pid)
            return &p;
    return nullptr;
}

const wchar_t* ProductTypeName(unsigned pid) {
    const Product* p = FindProduct(pid);
    return p != nullptr ? p->typeName : L"UNKNOWN";
}

const wchar_t* ForwardedProductName(unsigned pid) {
    const Product* p = FindProduct(pid);
    return p != nullptr && p->forwarded ? p->fieldbusName : nullptr;
}
