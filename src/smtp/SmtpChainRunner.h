#pragma once

#include "smtp/SmtpTypes.h"

class TSmtpClientBase;

// The chained requests (OpenSession, DeliverMail) of one client: runs the steps one after
// the other and reports the chain once, at its end.
class SmtpChainRunner {
public:
    explicit SmtpChainRunner(TSmtpClientBase& client) : Client(client) {}

    void Start(TSmtpRequest Kind, TSmtpStepSet Steps);
    // Runs after each step's completion while Stepping(): judges the step, starts the next.
    void Run();

    // A chain is running: its steps do not overwrite the request kind reported.
    bool Active() const { return FActive; }
    // The completion of a step goes back to Run instead of being reported.
    bool Stepping() const { return FStepping; }
    // The chain's single report has been made.
    void Ended() { FActive = false; }
    // Each request records itself as the step now running.
    void Record(TSmtpStep Step) { CurrentStep = Step; }

private:
    void StartStep(TSmtpStep Step);

    TSmtpClientBase& Client;
    TSmtpStepSet StepSet;
    TSmtpStep CurrentStep = smtpStepNone;
    int ChainResult = 0;
    bool FActive = false;
    bool FStepping = false;
};
