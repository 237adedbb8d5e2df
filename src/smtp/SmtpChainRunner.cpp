#include "smtp/SmtpChainRunner.h"

#include "smtp/SmtpAuthTexts.h"
#include "smtp/SmtpClientBase.h"
#include "smtp/SmtpTexts.h"

#include <exception>

using SmtpTexts::kCodeChainAborted;
using SmtpTexts::kCodeClientRefusal;

void SmtpChainRunner::Start(TSmtpRequest Kind, TSmtpStepSet Steps) {
    TSmtpClientBase& c = Client;
    if (c.FConnected && Steps.Contains(smtpStepConnect))
        throw SmtpException(SmtpTexts::kAlreadyConnected);
    c.RequireReady();
    c.CurrentRequest = Kind;
    c.ResultCode = 0;
    StepSet = Steps;
    CurrentStep = smtpStepNone;
    ChainResult = 0;
    FActive = true;
    c.FLastResponse.clear();
    c.FErrorMessage.clear();
    Run();
}

void SmtpChainRunner::Run() {
    TSmtpClientBase& c = Client;
    const bool aborted = c.FState == smtpAbort;
    if (aborted) {
        StepSet.Clear();
        ChainResult = kCodeChainAborted;
        c.ResultCode = kCodeChainAborted;
        c.FErrorMessage = QLatin1String(SmtpAuthTexts::kChainAborted);
    }
    FStepping = true;
    if (c.ResultCode != 0 && !aborted) {
        if (CurrentStep == smtpStepEhlo) {
            // The server does not speak ESMTP: greet with HELO and go without AUTH.
            StepSet.Clear();
            StepSet.Include(smtpStepHelo);
        } else {
            ChainResult = c.ResultCode;
            StepSet.Clear();
        }
    }

    static constexpr TSmtpStep kOrder[] = {smtpStepConnect, smtpStepHelo,     smtpStepEhlo,
                                           smtpStepAuth,    smtpStepMailFrom, smtpStepRcptTo,
                                           smtpStepData};
    const bool firstStep = CurrentStep == smtpStepNone;
    for (TSmtpStep step : kOrder) {
        if (!StepSet.Contains(step))
            continue;
        StepSet.Exclude(step);
        CurrentStep = step;
        try {
            StartStep(step);
        } catch (const std::exception& e) {
            StepSet.Clear();
            FStepping = false;
            if (firstStep) {
                // Refused before anything was sent: the caller gets the exception, and the
                // client is left as if the chained request had never been made.
                FActive = false;
                CurrentStep = smtpStepNone;
                throw;
            }
            // A later step refused by the client itself (an empty recipient list, a
            // connection gone between two steps) ends the chain with one completion rather
            // than escaping into the socket notification and leaving the chain hanging.
            ChainResult = kCodeClientRefusal;
            c.FailRequest(kCodeClientRefusal,
                          QLatin1String(SmtpTexts::kLocalFailurePrefix) +
                              QString::fromUtf8(e.what()),
                          ChainResult);
        }
        return;
    }

    StepSet.Clear();
    FStepping = false;
    c.DoneReported = false;
    c.NotifyRequestDone(quint16(ChainResult));
}

void SmtpChainRunner::StartStep(TSmtpStep Step) {
    TSmtpClientBase& c = Client;
    switch (Step) {
    case smtpStepConnect:
        c.Connect();
        break;
    case smtpStepHelo:
        c.Helo();
        break;
    case smtpStepEhlo:
        c.Ehlo();
        break;
    case smtpStepAuth:
        c.Auth();
        break;
    case smtpStepMailFrom:
        c.MailFrom();
        break;
    case smtpStepRcptTo:
        c.RcptTo();
        break;
    case smtpStepData:
        c.Data();
        break;
    case smtpStepNone:
        break;
    }
}
