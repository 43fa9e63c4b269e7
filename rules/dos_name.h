// The names DOS keeps as they are: the one rule for every program that
// makes, checks or hands on a DOS name. Plain C++ without the library, so
// that the freestanding DOS programs take it as the host does.
#ifndef RULES_DOS_NAME_H_
#define RULES_DOS_NAME_H_

// Whether the `length` characters at `name` make a name that DOS keeps as
// it is: 1 to 8 characters, then optionally a dot and 1 to 3 characters,
// none of them a blank, a control character or one of "*+,./:;<=>?[\]|,
// and no device (CON, PRN, AUX, NUL, COM1 to COM4, LPT1 to LPT3, CLOCK$) in
// any letter case. Letters of either case are kept: DOS folds them.
bool is_dos_name(const char* name, int length);

// The most characters of a name DOS makes: 8, a dot and 3.
constexpr int kMadeDosNameMaximum = 12;

// Writes to `made` (room for kMadeDosNameMaximum characters) the name DOS
// makes of the `length` characters at `name` when it makes or looks up a
// file or folder: the part before the first dot cut to 8 characters and the
// part after it to 3, each without the blanks at its end, and a dot only
// before an extension ("LONGERNAME.DIRX" gives "LONGERNA.DIR", "GAMES   "
// and "GAMES." give "GAMES"). Letters keep their case. Returns the made
// name's length, or -1 when DOS refuses the name: nothing before the dot
// once cut, a second dot, or anywhere a control character or one of
// "*+,/:;<=>?[\]|.
int make_dos_name(const char* name, int length, char* made);

#endif  // RULES_DOS_NAME_H_
