#pragma once

#include <stdexcept>

// The notification area refused our icon.
class EOutOfResources : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
