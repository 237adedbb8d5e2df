// TSmtpClientBase: the chained requests OpenSession and DeliverMail.
#include "smtp/SmtpClientBase.h"

#include "smtp/SmtpAuthTexts.h"
#include "smtp/SmtpTexts.h"

void TSmtpClientBase::OpenSession() {
    if (FAuthType == smtpAuthNone)
        StartChain(smtpOpenSession, {smtpStepConnect, smtpStepHelo});
    else
        StartChain(smtpOpenSession, {smtpStepConnect, smtpStepEhlo, smtpStepAuth});
}

void TSmtpClientBase::DeliverMail() {
    StartChain(smtpDeliverMail, {smtpStepMailFrom, smtpStepRcptTo, smtpStepData});
}

void TSmtpClientBase::StartChain(TSmtpRequest Kind, TSmtpStepSet Steps) {
    if (FConnected && Steps.Contains(smtpStepConnect))
        throw SmtpException(SmtpTexts::kAlreadyConnected);
    RequireReady();
    CurrentRequest = Kind;
    ResultCode = 0;
    StepSet = Steps;
    CurrentStep = smtpStepNone;
    ChainResult = 0;
    InChain = true;
    FLastResponse.clear();
    FErrorMessage.clear();
    RunChain();
}

void TSmtpClientBase::RunChain() {
    const bool aborted = FState == smtpAbort;
    if (aborted) {
        StepSet.Clear();
        ChainResult = SmtpTexts::kCodeChainAborted;
        ResultCode = SmtpTexts::kCodeChainAborted;
        FErrorMessage = QLatin1String(SmtpAuthTexts::kChainAborted);
    }
    ChainContinuation = [this] { RunChain(); };
    if (ResultCode != 0 && !aborted) {
        if (CurrentStep == smtpStepEhlo) {
            // The server does not speak ESMTP: greet with HELO and go without AUTH.
            StepSet.Clear();
            StepSet.Include(smtpStepHelo);
        } else {
            ChainResult = ResultCode;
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
            switch (step) {
            case smtpStepConnect:
                Connect();
                break;
            case smtpStepHelo:
                Helo();
                break;
            case smtpStepEhlo:
                Ehlo();
                break;
            case smtpStepAuth:
                Auth();
                break;
            case smtpStepMailFrom:
                MailFrom();
                break;
            case smtpStepRcptTo:
                RcptTo();
                break;
            case smtpStepData:
                Data();
                break;
            case smtpStepNone:
                break;
            }
        } catch (const std::exception& e) {
            StepSet.Clear();
            ChainContinuation = nullptr;
            if (firstStep) {
                // Refused before anything was sent: the caller gets the exception, and the
                // client is left as if the chained request had never been made.
                InChain = false;
                CurrentStep = smtpStepNone;
                throw;
            }
            // A later step refused by the client itself (an empty recipient list, a
            // connection gone between two steps) ends the chain with one completion rather
            // than escaping into the socket notification and leaving the chain hanging.
            FLastResponse =
                QLatin1String(SmtpTexts::kLocalFailurePrefix) + QString::fromUtf8(e.what());
            ReplyCode = SmtpTexts::kCodeClientRefusal;
            ResultCode = SmtpTexts::kCodeClientRefusal;
            ChainResult = SmtpTexts::kCodeClientRefusal;
            RecordError();
            DoneReported = false;
            NotifyRequestDone(quint16(ChainResult));
        }
        return;
    }

    StepSet.Clear();
    ChainContinuation = nullptr;
    DoneReported = false;
    NotifyRequestDone(quint16(ChainResult));
}
