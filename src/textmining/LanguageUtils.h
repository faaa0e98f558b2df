#pragma once

// Which writing system a character or a word belongs to. Two answers: a script letter for the
// East and South-East Asian scripts written without blanks between words (it chooses the n-gram
// lengths of the word index), and a character-set class from 0 to 7 (class 3 is East-Asian).
// Everything here works on UTF-16 code units, so a surrogate half is never classified.

#include <QChar>
#include <QString>
#include <QStringView>

namespace LanguageUtils {

// Character-set classes of WhichCharSet.
enum : quint8 {
    csOther = 0,
    csLatin = 1,
    csArabic = 2,
    csEastAsian = 3,
    csCyrillic = 4,
    csGreek = 5,
    csHebrew = 6,
    csIndic = 7,
};

// 'T' Thai, 'L' Lao, 'i' Tibetan, 'K' Korean, 'h' Khmer, 'J' Japanese, 'C' Chinese, ' ' none.
QChar WhichAsianChar(QChar c);
// The letter of the first Japanese, Korean, Lao or Thai unit, else the letter of the last unit;
// ' ' for an empty text.
QChar WhichAsianWords(QStringView text);
// The class 0 to 7 of one code unit.
quint8 WhichCharSet(QChar c);
// The class (1 to 7) with the most units; ties go to the lower class, and class 0 never wins,
// so a text without classified units gives 1.
quint8 WordCharacterSet(QStringView text);
bool IsAsianWord(QStringView text);

}  // namespace LanguageUtils
