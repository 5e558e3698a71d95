// The relationship accessors of every record class (see RecordAccessors.h).
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPDisposableEmail.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPLocallyModifiedMessage.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "DataModel/ZPZorvelContact.h"
#include "DataModel/ZPZorvelContactEmail.h"

namespace pellam {

// Each line supplies the bodies for an accessor declared in a record header. They stand here
// because the headers only forward-declare the related classes, while this file includes both ends
// of each relationship. A new relationship needs its declaration there and a line here with the
// same class, names and key. The ordered form is used for a message's recipients and attachments
// and for a contact's emails, where position is kept. ZPRecipient has five separate links to
// ZPMessage, one for each role, with the same keys as on the message side; code that needs a
// recipient's message must ask for the role it was added under.
ZP_DEFINE_TO_MANY(ZPAccount, ZPFolder, folders, Folders, "folders")
ZP_DEFINE_TO_MANY(ZPAccount, ZPDisposableEmail, disposableEmails, DisposableEmails, "disposableEmails")
ZP_DEFINE_TO_MANY(ZPAccount, ZPLocallyModifiedMessage, locallyModifiedMessages, LocallyModifiedMessages,
                  "locallyModifiedMessages")
ZP_DEFINE_TO_MANY(ZPAccount, ZPZorvelContact, zorvelContacts, ZorvelContacts, "zorvelContacts")

ZP_DEFINE_TO_ONE(ZPFolder, ZPAccount, account, setAccount, "account")
ZP_DEFINE_TO_MANY(ZPFolder, ZPMessage, messages, Messages, "messages")

ZP_DEFINE_TO_ONE(ZPMessage, ZPFolder, folder, setFolder, "folder")
ZP_DEFINE_TO_ONE(ZPMessage, ZPRecipient, sender, setSender, "sender")
ZP_DEFINE_ORDERED_TO_MANY(ZPMessage, ZPRecipient, to, To, "to")
ZP_DEFINE_ORDERED_TO_MANY(ZPMessage, ZPRecipient, cc, Cc, "cc")
ZP_DEFINE_ORDERED_TO_MANY(ZPMessage, ZPRecipient, bcc, Bcc, "bcc")
ZP_DEFINE_ORDERED_TO_MANY(ZPMessage, ZPRecipient, replyTo, ReplyTo, "replyTo")
ZP_DEFINE_ORDERED_TO_MANY(ZPMessage, ZPAttachment, attachments, Attachments, "attachments")

ZP_DEFINE_TO_ONE(ZPRecipient, ZPMessage, sender, setSender, "sender")
ZP_DEFINE_TO_ONE(ZPRecipient, ZPMessage, to, setTo, "to")
ZP_DEFINE_TO_ONE(ZPRecipient, ZPMessage, cc, setCc, "cc")
ZP_DEFINE_TO_ONE(ZPRecipient, ZPMessage, bcc, setBcc, "bcc")
ZP_DEFINE_TO_ONE(ZPRecipient, ZPMessage, replyTo, setReplyTo, "replyTo")

ZP_DEFINE_TO_ONE(ZPAttachment, ZPMessage, message, setMessage, "message")
ZP_DEFINE_TO_ONE(ZPDisposableEmail, ZPAccount, account, setAccount, "account")
ZP_DEFINE_TO_ONE(ZPLocallyModifiedMessage, ZPAccount, account, setAccount, "account")

ZP_DEFINE_ORDERED_TO_MANY(ZPZorvelContact, ZPZorvelContactEmail, emails, Emails, "emails")
ZP_DEFINE_TO_ONE(ZPZorvelContact, ZPAccount, account, setAccount, "account")
ZP_DEFINE_TO_ONE(ZPZorvelContactEmail, ZPZorvelContact, contact, setContact, "contact")

}  // namespace pellam
