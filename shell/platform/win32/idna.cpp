// The system's conversion (IdnToAscii; as Wine implements it, IDNA2003). It
// maps the deviation characters as IDNA2003 does and drops the joiners, and
// checks neither the bidi nor the joiner rules: those are checked here with
// what the system offers.

#include "shell/platform/idna.h"

#include <windows.h>

#include <vector>

#include "shell/platform/win32/text.h"

namespace shell::platform {

namespace {

// The RFC 5893 rules for a label with right-to-left text, which the
// system's conversion does not check. Bidi classes come from the system
// (CT_CTYPE2 does not tell R from AL, which the rules treat alike, and
// non-spacing marks come from CT_CTYPE3).
bool bidi_ok(std::u32string_view label) {
  std::wstring wide;
  for (char32_t c : label) {
    if (c >= 0x10000) {
      wide.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<wchar_t>(c));
    }
  }
  if (wide.empty()) return true;
  std::vector<WORD> type2(wide.size()), type3(wide.size());
  if (!GetStringTypeW(CT_CTYPE2, wide.data(), static_cast<int>(wide.size()), type2.data()) ||
      !GetStringTypeW(CT_CTYPE3, wide.data(), static_cast<int>(wide.size()), type3.data()))
    return false;
  enum Cls { kL, kR, kEN, kES, kET, kAN, kCS, kON, kNSM, kOther };
  std::vector<Cls> cls(wide.size());
  bool rtl_text = false;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    Cls c;
    switch (type2[i]) {
      case C2_LEFTTORIGHT:
        c = kL;
        break;
      case C2_RIGHTTOLEFT:
        c = kR;
        break;
      case C2_EUROPENUMBER:
        c = kEN;
        break;
      case C2_EUROPESEPARATOR:
        c = kES;
        break;
      case C2_EUROPETERMINATOR:
        c = kET;
        break;
      case C2_ARABICNUMBER:
        c = kAN;
        break;
      case C2_COMMONSEPARATOR:
        c = kCS;
        break;
      case C2_OTHERNEUTRAL:
      case C2_NOTAPPLICABLE:  // BN (the joiners), allowed like ON
        c = kON;
        break;
      default:
        c = kOther;
        break;
    }
    if (type3[i] & C3_NONSPACING) c = kNSM;
    cls[i] = c;
    rtl_text = rtl_text || c == kR || c == kAN;
  }
  if (!rtl_text) return true;
  std::size_t end = cls.size();
  while (end > 0 && cls[end - 1] == kNSM) --end;
  if (end == 0) return false;
  const Cls last = cls[end - 1];
  if (cls[0] == kR) {
    bool en = false, an = false;
    for (Cls c : cls) {
      if (c == kL || c == kOther) return false;
      en = en || c == kEN;
      an = an || c == kAN;
    }
    return !(en && an) && (last == kR || last == kEN || last == kAN);
  }
  if (cls[0] != kL) return false;
  for (Cls c : cls)
    if (c == kR || c == kAN || c == kOther) return false;
  return last == kL || last == kEN;
}

// Canonical combining class 9, probed through the system's NFD: between a
// mark of class 10 and one of class 8 it sorts to the middle only then.
bool is_virama(char32_t c) {
  if (c < 0x300 || c >= 0x10000) return false;
  const wchar_t in[] = {L'a', 0x05B0, static_cast<wchar_t>(c), 0x3099};
  wchar_t out[16];
  const int n = NormalizeString(NormalizationD, in, 4, out, 16);
  return n == 4 && out[1] == 0x3099 && out[2] == static_cast<wchar_t>(c) && out[3] == 0x05B0;
}

// CheckJoiners: U+200D only after a virama; U+200C also only after one, as
// the joining types its other context needs are not available from the
// system (so such labels fail).
bool joiners_ok(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i)
    if ((label[i] == 0x200C || label[i] == 0x200D) && (i == 0 || !is_virama(label[i - 1])))
      return false;
  return true;
}

}  // namespace

bool idna_label_to_ascii(const std::string& label, bool strict, std::string& out) {
  const std::wstring wide = win32::widen(label);
  if (wide.empty()) return false;
  const DWORD flags = strict ? IDN_USE_STD3_ASCII_RULES : 0;
  wchar_t buf[512];
  const int n = IdnToAscii(flags, wide.data(), static_cast<int>(wide.size()), buf, 512);
  if (n <= 0) return false;
  for (int i = 0; i < n; ++i) {
    if (buf[i] >= 0x80) return false;
    out.push_back(static_cast<char>(buf[i]));
  }
  return true;
}

bool idna_maps_deviations() {
  return true;
}

bool idna_leaves_label_rules() {
  return true;
}

bool idna_label_rules_ok(std::u32string_view label) {
  return bidi_ok(label) && joiners_ok(label);
}

}  // namespace shell::platform
