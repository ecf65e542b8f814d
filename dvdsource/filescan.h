#pragma once
// File-list scan: VOB or MPEG-2 program-stream files opened directly (without a title set's IFO)
// become one title of the module title table (title_table_get), one cell per file, with the
// duration counted from the pictures (their number at the stream's rate, not whole seconds) and
// the audio and subpicture streams met as labels.

// Reads every file once through the DVD input in scan mode (stream mode 4, which it leaves set).
// Shows progress with messages 7 and 8, pumps the GUI messages every 50 pictures and stops when
// dvdinput_abort_flag is set. Returns 1 with the title in the table; 0 with the table empty when
// a file cannot be opened or read to its end, holds no MPEG-2 video, or the user stopped (every
// failure but the stop has shown why).
int dvdsrc_scan_files(int file_count, const char *const *paths, int raw_flag, int read_mode,
                      int pulldown_detect, int pulldown_start);
