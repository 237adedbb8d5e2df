#pragma once

#include "tray/TrayNotifyData.h"

#include <functional>

// The notification area: takes the icon and reports the mouse on it as the mouse message
// numbers the component maps (TrayShell::LButtonUp, ...).
class TrayShell {
public:
    static constexpr int LButtonUp = 514;
    static constexpr int LButtonDblClk = 515;
    static constexpr int RButtonUp = 517;

    virtual ~TrayShell() = default;
    virtual bool Available() const = 0;
    virtual bool Add(const TrayNotifyData& data) = 0;
    virtual bool Modify(const TrayNotifyData& data) = 0;
    virtual bool Delete(const TrayNotifyData& data) = 0;

    // Set once by the component: called with a mouse message number.
    std::function<void(int)> MouseMessage;
};
