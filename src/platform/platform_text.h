// Texts at the boundary to the platform.
//
// Inside the system every text is single bytes in Windows-1252. Two conversions happen where a
// text leaves the system:
//  - the platform-text rule: the accented vowels and the eñes "\xE1\xE9\xED\xF3\xFA\xF1\xD1"
//    become "aeiounN" in every text handed to the window layer and in every file name;
//  - Windows-1252 <-> UTF-8 for Linux file names and the terminal. Each byte maps to one code
//    point (the five bytes that Windows-1252 leaves undefined map to the C1 controls of the
//    same value), so the conversion is lossless in both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/strval.h"

namespace zuda {

// The byte after the platform-text rule.
uint8_t PlatformByte(uint8_t byte) noexcept;
// Appends the platform form of text to out (the accent rule only; still Windows-1252).
void PlatformText(StrVal text, std::string* out);

// The Unicode code point of a Windows-1252 byte.
char32_t Cp1252ToCodePoint(uint8_t byte) noexcept;
// The Windows-1252 byte of a code point, or -1 when it has none.
int CodePointToCp1252(char32_t cp) noexcept;

// Appends the UTF-8 encoding of one code point to out.
void AppendUtf8(char32_t cp, std::string* out);
// Appends the UTF-8 form of Windows-1252 bytes to out.
void Cp1252ToUtf8(std::string_view bytes, std::string* out);
// Appends the Windows-1252 form of UTF-8 text to out. Returns false (and converts nothing more)
// when the text is not valid UTF-8 or holds a character that has no byte in Windows-1252.
bool Utf8ToCp1252(std::string_view utf8, std::string* out);
// Decodes one UTF-8 sequence at the start of s: the code point and its byte count, or 0 bytes
// when the sequence is invalid or incomplete.
size_t DecodeUtf8(std::string_view s, char32_t* cp) noexcept;

}  // namespace zuda
