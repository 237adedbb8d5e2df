#pragma once

#include <functional>

// Runs `action` with Qt's TLS plugins out of sight. Some Qt objects build a TLS configuration
// on construction even when they never encrypt (Qt HTTP Server does), and that loads the TLS
// library: several megabytes resident for good. Out of sight, no backend is found; Qt looks
// again the next time TLS is really wanted, and then finds it.
void WithoutTlsBackends(const std::function<void()>& action);
