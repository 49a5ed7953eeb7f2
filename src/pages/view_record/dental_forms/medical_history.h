#pragma once

#include "pages/view_record/dental_forms/medical_history_state.h"
#include "utils/signature_pad.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QStackedWidget;

// A dental patient's medical-history questionnaire: filled in and signed
// once and stored with SAVE; after that read-only, except that an
// administrator may change its answers and texts and store them with
// UPDATE. Once stored it exports as a PDF to the desktop from the e-mail
// icon. The signature, once stored, is never drawn or written again.
class MedicalHistory final : public QWidget {
    Q_OBJECT
public:
    // `pxEmail` and `pxSex` as the viewer holds them ("null" for none);
    // `isAdmin`: the session's role is "Admin".
    MedicalHistory(int pxID, QString pxName, QString pxSex, QString pxEmail, bool isAdmin, QWidget *parent = nullptr);

    int pxID() const { return m_pxID; }
    const QString &pxName() const { return m_pxName; }
    const QString &pxSex() const { return m_pxSex; }
    const QString &pxEmail() const { return m_pxEmail; }
    bool isAdmin() const { return m_isAdmin; }
    MedicalHistoryState *state() const { return m_state; }

    // A stored questionnaire is read-only for anybody but an administrator.
    bool locked() const { return m_state->hasRecord && !m_isAdmin; }
    // SAVE for a new questionnaire, UPDATE for an administrator's change.
    bool offersSave() const { return !m_state->hasRecord || m_isAdmin; }
    // The pad on screen; none once a signature is stored or while busy.
    SignaturePad *pad() const { return m_pad.data(); }

    // Shows the first refusal and returns false, or returns true.
    bool validateForm(bool isUpdate);
    // The controls: the back arrow (leaves at once, asking nothing), SAVE or
    // UPDATE, the e-mail icon.
    void goBack();
    void save();
    void sendPdf();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();
    void buildBody();
    QWidget *buildHeader();
    QWidget *buildSignatureBlock(QWidget *parent);
    QCoro::Task<void> runSave(bool isUpdate, QByteArray png);

    const int m_pxID;
    const QString m_pxName;
    const QString m_pxSex;
    const QString m_pxEmail;
    const bool m_isAdmin;
    MedicalHistoryState *m_state;
    QWidget *m_saveCell = nullptr;
    QStackedWidget *m_saveSlot = nullptr;
    QStackedWidget *m_emailSlot = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_content = nullptr;
    QPointer<SignaturePad> m_pad;
    bool m_loadStarted = false;
    // Set on the press of SAVE or UPDATE, cleared when that store has ended.
    bool m_saving = false;
};
