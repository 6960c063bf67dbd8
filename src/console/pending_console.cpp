// Placeholder until the console lands.
#include <iostream>
#include <cstdlib>
#include "console/console.h"
#include "console/error_screen.h"
#include "console/screen.h"
#include "app/exit_status.h"
void Print(const std::string& text) { std::cout << text; }
void PrintLine(const std::string& text) { std::cout << text << "\n"; }
void PrintTab(const std::string& text) { std::cout << text << "     "; }
void ShowCursor() {}
std::string Printable(const std::string& text) { return text; }
void SetupScreen() {}
void ShowFatalError(int number) { std::cout << "fatal " << number << "\n"; std::exit(ExitStatusForFatalError(number)); }
void OnUnexpectedError(const std::string& what) { std::cout << what << "\n"; ShowFatalError(0); }
void ResetConsoleState() {}
