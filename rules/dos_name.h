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

#endif  // RULES_DOS_NAME_H_
