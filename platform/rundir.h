// <root>/.run: the folder of run-time state shared between the panel's
// programs (instance locks, the table of shown windows). Mode 0700.
#pragma once

#include <string>

// Creates <root>/.run (and the given subfolder) when missing; false when it
// cannot, or when it is not a folder of our own. Gives the host path.
bool EnsureRunFolder(const std::string& sub, std::string& hostPath);

// A short note a run leaves for the next run of the program, by name in
// <root>/.run: written whole (a temporary renamed over it), and taken (read
// and removed) once. False when there is none or it cannot be written.
bool WriteRunNote(const std::string& name, const std::string& text);
bool TakeRunNote(const std::string& name, std::string& text);
