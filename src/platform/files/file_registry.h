// The files and directory listings open at this moment, so that the error
// screen can close them and remove unfinished temporary files before the
// run ends. Each holder registers a closer when it opens and removes it when
// it closes; the registering is internal to the file layer.
#pragma once

#include <functional>

// Closes every file still open and removes unfinished temporary files; the
// error screen calls it before the run ends.
void CloseAllFiles();

void RegisterOpenFile(const void* holder, std::function<void()> closer);
void UnregisterOpenFile(const void* holder);
