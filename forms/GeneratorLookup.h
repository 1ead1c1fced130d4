#pragma once

#include <QString>
#include <optional>

// The pure steps of computing a row's generator value, kept apart from the
// form so they can be tested and fuzzed on their own.
namespace GeneratorLookup {

// Upper-cases the letters a to z only; every other character stays as it is.
QString UpperCaseAscii(const QString& text);

// The name less its first "." and everything after it.
QString CutAtFirstDot(const QString& name);

// The name without blanks at its ends when it is a plain identifier (an ASCII
// letter, then ASCII letters, digits or underscores); nothing otherwise. Only
// such names may enter SQL, so no text typed into a row can change what the
// lookup statement does.
std::optional<QString> PlainIdentifier(const QString& name);

// The one-line query for the largest value of `field` in `table`; both must
// already be plain identifiers.
QString MaxStatement(const QString& table, const QString& field);

}  // namespace GeneratorLookup
