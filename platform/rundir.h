// <root>/.run: the folder of run-time state shared between the panel's
// programs (instance locks, the table of shown windows). Mode 0700.
#pragma once

#include <string>

// Creates <root>/.run (and the given subfolder) when missing; false when it
// cannot, or when it is not a folder of our own. Gives the host path.
bool EnsureRunFolder(const std::string& sub, std::string& hostPath);
