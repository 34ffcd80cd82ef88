// Paths of the generator's three files, all under one directory: the
// broadcast archive ARC.BIN, the prediction store HRZ.BIN and the enable
// table STDTESTIF.BIN. Until a directory is set they are the bare names
// (relative to the working directory). Set at start-up, read by any thread.
#pragma once

// Forms the paths as dir followed directly by each name (no separator is
// added: dir ends with '/'). Returns 1; 0 when dir is null or longer than
// 250 characters, which leaves the paths as they were.
int hrz_paths_set(const char* dir);
const char* hrz_path_archive();
const char* hrz_path_store();
const char* hrz_path_enable();
