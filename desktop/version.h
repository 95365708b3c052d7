// The version text of a program.
//
// The version is set once in the build (project(VERSION ...)) and compiled
// into every program that links this library, both as numbers and as an
// embedded marker "KOLVEN-VERSION:<major>.<minor>.<build>.<revision>" that
// GetVersionText can find in another program's file.
#pragma once

#include <QString>

namespace kolven {

// "major.minor.build.0" (the fourth number is always written as 0) of the file
// `fileName`; an empty name selects the running program, whose compiled-in
// version is returned without touching the disk. Another file is scanned for
// the embedded marker; a file that cannot be read or has no valid marker
// (each number 0..65535) gives an empty text.
QString GetVersionText(const QString& fileName);

// Answers --help (or -h) and --version among a program's arguments before the
// application starts, so that neither needs a display: writes `help`, or
// "<program> major.minor.build", to standard output and returns true; false
// when neither was given.
bool AnswerInfoOption(int argc, const char* const* argv, const char* program, const char* help);

}  // namespace kolven
