#pragma once
// Numbered texts of the language resource ("LANGFILE").

#include <cstddef>

class VortaMultiLanguage;

// The text with this number, or an empty text when there is none. Each thread has its own result
// buffer (the GUI and the conversion worker ask at the same time): the pointer stays valid until
// the calling thread asks for the next text.
const char *lang_message(int number);

// "Quondrel Error": the caption of the DVD source's error boxes.
const char *ui_error_caption();

// Makes lang_message read from this tree, which must stay unchanged while installed (the main
// window installs the tree it loaded at start-up, even when that load failed and left it empty,
// and installs null again before it destroys the tree).
// Null goes back to the tree parsed from the built-in text. Returns the previous one (null for
// the built-in).
const VortaMultiLanguage *lang_install(const VortaMultiLanguage *tree);

// The built-in language text exactly as stored (CR LF line ends), and its length.
const char *lang_builtin_text_data();
size_t lang_builtin_text_size();
