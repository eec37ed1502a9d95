#include "ColourProfile.h"

#include <algorithm>

#include <lcms2.h>

#include <memory>

namespace converter {

Bytes DisplayP3Profile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // sRGB's curve: (( x + 0.055) / 1.055)^2.4 above 0.04045, x / 12.92 below.
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    const std::unique_ptr<cmsToneCurve, decltype(&cmsFreeToneCurve)> curve(
        cmsBuildParametricToneCurve(nullptr, 4, srgb), cmsFreeToneCurve);
    if (!curve)
        throw FormatError("cannot make the Display P3 colour profile");
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    const std::unique_ptr<void, decltype(&cmsCloseProfile)> profile(
        cmsCreateRGBProfile(&white, &primaries, curves), cmsCloseProfile);
    if (!profile)
        throw FormatError("cannot make the Display P3 colour profile");
    const std::unique_ptr<cmsMLU, decltype(&cmsMLUfree)> name(cmsMLUalloc(nullptr, 1), cmsMLUfree);
    if (!name || !cmsMLUsetASCII(name.get(), "en", "US", "Display P3") ||
        !cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, name.get()))
        throw FormatError("cannot make the Display P3 colour profile");
    // No text of the library's own (its "No copyright, use freely").
    cmsWriteTag(profile.get(), cmsSigCopyrightTag, nullptr);
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0)
        throw FormatError("cannot make the Display P3 colour profile");
    Bytes bytes(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size))
        throw FormatError("cannot make the Display P3 colour profile");
    bytes.resize(size);
    // Nor the library's name as the profile's maker and its module, nor the
    // moment it was made: the same profile, byte for byte, in every photo,
    // dated as Display P3's own profile is (2017-07-07).
    if (bytes.size() < 128)
        throw FormatError("cannot make the Display P3 colour profile");
    std::fill(bytes.begin() + 4, bytes.begin() + 8, 0);   // preferred CMM
    std::fill(bytes.begin() + 80, bytes.begin() + 84, 0); // creator
    const uint16_t date[6] = {2017, 7, 7, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        bytes[size_t(24 + 2 * i)] = uint8_t(date[i] >> 8);
        bytes[size_t(25 + 2 * i)] = uint8_t(date[i] & 0xFF);
    }
    return bytes;
}

} // namespace converter
