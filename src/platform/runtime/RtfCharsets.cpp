/*
 * Two linear searches over small constant tables, one from a character set number to a code page
 * and one from a control word to a UTF-16 unit; neither keeps state between calls.
 */
#include "platform/runtime/RtfCharsets.h"

#include <utility>

namespace kv::rt::rtf {

std::optional<int> charsetCodePage(int charset) {
    static const std::pair<int, int> table[] = {
        {0, 1252},   {1, 0},      {2, 1252},   {77, 10000}, {78, 10001}, {79, 10003}, {80, 10008},
        {81, 10002}, {82, 0},     {83, 10005}, {84, 10004}, {85, 10006}, {86, 10081}, {87, 10021},
        {88, 10029}, {89, 10007}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950},
        {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {179, 0},    {180, 0},
        {181, 0},    {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {254, 437},  {255, 850},
    };
    for (const auto& [set, page] : table)
        if (set == charset) return page;
    // Not the same as a listed 0: set 1 returns 0, while set 3, absent from the table, returns no
    // value.
    return std::nullopt;
}

char16_t namedCharacter(QByteArrayView word) {
    static const std::pair<const char*, char16_t> table[] = {
        {"bullet", 0x2022},    {"emdash", 0x2014},  {"endash", 0x2013},  {"ldblquote", 0x201C},
        {"lquote", 0x2018},    {"rdblquote", 0x201D}, {"rquote", 0x2019}, {"tab", u'\t'},
        {"emspace", 0x2003},   {"enspace", 0x2002}, {"qmspace", 0x2005}, {"zwj", 0x200D},
        {"zwnj", 0x200C},
    };
    // The whole word must match, case included, so "tab" gives a tab but "Tab" gives 0.
    for (const auto& [name, c] : table)
        if (word == name) return c;
    return 0;
}

}  // namespace kv::rt::rtf
