#include "core/NamedSemaphore.h"

CNamedSemaphore::CNamedSemaphore(std::string_view name) : m_lock(name) {}
