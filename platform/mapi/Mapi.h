// Simple MAPI's send call over the system's sendmail program. A mail client counts as installed
// when a sendmail-compatible program is (/usr/sbin/sendmail: msmtp, Postfix, Exim...); this is
// looked at on the first send and kept for the life of the process. The message goes out as a
// MIME mail; recipients are passed to sendmail as arguments, never read from the headers. With
// MAPI_DIALOG the user's mail client opens the message instead (xdg-email).
// Every text is a zero-terminated UTF-8 text; a null pointer reads as the empty text.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace mapi {

using ULONG = std::uint32_t;
using FLAGS = ULONG;
using LHANDLE = std::uintptr_t;

// Recipient classes.
inline constexpr ULONG MAPI_ORIG = 0;
inline constexpr ULONG MAPI_TO = 1;
inline constexpr ULONG MAPI_CC = 2;
inline constexpr ULONG MAPI_BCC = 3;

// Send flags.
inline constexpr FLAGS MAPI_LOGON_UI = 0x1; // may ask for a logon (nothing to ask here)
inline constexpr FLAGS MAPI_DIALOG = 0x8;   // the user's mail client shows the message

// Result codes of MAPISendMail.
namespace code {
inline constexpr ULONG Success = 0;
inline constexpr ULONG UserAbortOrNoClient = 1;
inline constexpr ULONG Failure = 2;
inline constexpr ULONG LoginFailure = 3;
inline constexpr ULONG OutOfMemory = 5;
inline constexpr ULONG TooManyFiles = 9;
inline constexpr ULONG TooManyRecipients = 10;
inline constexpr ULONG AttachmentNotFound = 11;
inline constexpr ULONG AttachmentOpenFailure = 12;
inline constexpr ULONG UnknownRecipient = 14;
inline constexpr ULONG BadRecipientType = 15;
inline constexpr ULONG TextTooLarge = 18;
inline constexpr ULONG AmbiguousRecipient = 21;
} // namespace code

struct MapiRecipDesc {
    ULONG reserved = 0;
    ULONG recipClass = MAPI_TO;
    const char *name = nullptr;
    const char *address = nullptr; // blanks around it and a leading "SMTP:" are dropped
    ULONG entryIdSize = 0;
    const void *entryId = nullptr;
};

struct MapiFileDesc {
    ULONG reserved = 0;
    ULONG flags = 0;
    ULONG position = 0xFFFFFFFFu;    // where in the text; attachments always go after it here
    const char *pathName = nullptr;  // the file to attach
    const char *fileName = nullptr;  // the name the recipient sees; empty: the path's file name
    const void *fileType = nullptr;
};

struct MapiMessage {
    ULONG reserved = 0;
    const char *subject = nullptr;
    const char *noteText = nullptr;
    const char *messageType = nullptr;
    const char *dateReceived = nullptr;
    const char *conversationId = nullptr;
    FLAGS flags = 0;
    const MapiRecipDesc *originator = nullptr;
    ULONG recipCount = 0;
    const MapiRecipDesc *recips = nullptr;
    ULONG fileCount = 0;
    const MapiFileDesc *files = nullptr;
};

// Sends message and returns a code of code::. session and uiParam are not used (no logon is
// kept; the dialog belongs to the user's mail client).
//   UserAbortOrNoClient  no sendmail program installed (or, with MAPI_DIALOG, no xdg-email)
//   Failure              sendmail failed or refused the mail; a line break in the subject, a
//                        name, an address or an attachment name; an address that is no address
//   UnknownRecipient     a recipient without an address (there is no address book to ask)
//   BadRecipientType     a recipient class other than MAPI_TO, MAPI_CC, MAPI_BCC
//   AttachmentNotFound / AttachmentOpenFailure   an attachment that is missing / cannot be read
// The originator's address becomes the sender (From and envelope) when it is a mail address;
// otherwise the sendmail program's own account sends, under the originator's name.
ULONG MAPISendMail(LHANDLE session, std::uintptr_t uiParam, const MapiMessage *message, FLAGS flags,
                   ULONG reserved);

// Sends mail without waiting for it: a slow mail server holds up nobody. Send checks the message
// and builds the mail at once, as MAPISendMail does, and gives the same codes for a message that
// cannot go out (no client, a line break, a recipient without an address, an attachment that
// cannot be read). A mail that can go out is queued and Send gives Success: sendmail takes the
// mails in the order given, one after the other, on the outbox's own thread, each within the same
// time limit; what sendmail answers is not reported. With MAPI_DIALOG the user's mail client opens
// the message at once, as with MAPISendMail.
// When the outbox ends, the mails still waiting are handed to sendmail at once, each with the
// whole mail on its standard input, and the mail under way is left to finish: nothing is dropped
// and the end does not wait for the mail server. Each of these sendmail runs then finishes on its
// own, also when this program ends.
class MailOutbox {
public:
    MailOutbox();
    ~MailOutbox();
    MailOutbox(const MailOutbox &) = delete;
    MailOutbox &operator=(const MailOutbox &) = delete;

    // MAPISendMail's arguments; session and uiParam are not used.
    ULONG Send(LHANDLE session, std::uintptr_t uiParam, const MapiMessage *message, FLAGS flags, ULONG reserved);

    struct Queue; // shared with the outbox's thread, which may outlive the outbox

private:
    std::shared_ptr<Queue> queue_;
};

// The mails given to any outbox whose sendmail has not ended yet, waiting ones included.
int MailsUnderWay();

// Tests only: the sendmail program to use from now on (empty: none installed), and the program
// that opens a message for MAPI_DIALOG (empty: xdg-email from PATH). Both forget the kept check.
void SetSendmailPathForTesting(const QString &path);
void SetMailOpenerForTesting(const QString &path);

} // namespace mapi
