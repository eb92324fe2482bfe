#pragma once
// Where the user guide that "More Info" opens is found.
//
// The guide is installed with the program: a program in <prefix>/bin reads
// <prefix>/share/velbrook/help/index.html. The build puts a copy at the same relative place in
// the build tree, so a program started from there finds its guide too. A program that has been
// moved away from its guide still carries a copy inside itself, which is written out into
// `spareFolder` and opened from there.

#include <QString>
#include <QUrl>

namespace velbrook::ui {

// The installed (or built) guide beside `programFolder`, or an empty text when there is none.
[[nodiscard]] QString InstalledHelpPage(const QString& programFolder);

// The guide to open: the installed one, else the built-in copy written into `spareFolder`.
// Empty when neither can be had.
[[nodiscard]] QUrl HelpPageUrl(const QString& programFolder, const QString& spareFolder);

}  // namespace velbrook::ui
