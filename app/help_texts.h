#pragma once

#include <QString>

// The texts of the help and about panels. Spaces and runs of asterisks are part of the texts.
namespace help_texts {

QString stars(int count);

QString inst1a();
QString inst1b();
QString inst3a();
QString inst3b();
QString ab1();
QString ab2();
QString dbInst1a();
QString dbInst1b();

inline const char* const credit = "(c) Quorvane 2026";

} // namespace help_texts
