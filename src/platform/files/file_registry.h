// The files and directory listings open at this moment, so that the error
// screen can close them and remove unfinished temporary files before the
// run ends. Each holder registers a closer when it opens and removes it when
// it closes; internal to the file layer.
#pragma once

#include <functional>

void RegisterOpenFile(const void* holder, std::function<void()> closer);
void UnregisterOpenFile(const void* holder);
