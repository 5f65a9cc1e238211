#include "core/Stdafx.h"

#include <ctime>

std::string GetTimestamp() { return std::to_string(static_cast<long long>(std::time(nullptr))); }
