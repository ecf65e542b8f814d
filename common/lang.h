#pragma once
// Numbered texts of the language resource ("LANGFILE").

// The text with this number, or an empty text when there is none. The pointer stays valid until
// the calling thread asks for the next text.
const char *lang_message(int number);

// "Quondrel Error": the caption of the DVD source's error boxes.
const char *ui_error_caption();
