// The product profile, chosen by the product number.
#pragma once

inline constexpr int TemplateProductNumber = 0;
inline constexpr int ProductNumber = 1234;

// True once LoadProductProfile met a number it does not know; the message loop
// then ends as soon as it starts.
extern bool TerminateRequested;

void LoadProductProfile();
