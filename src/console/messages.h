// Every message and prompt text of the program.
#ifndef NOMYX_CONSOLE_MESSAGES_H_
#define NOMYX_CONSOLE_MESSAGES_H_

extern const char kUsageText[];
extern const char kInfoText[];

extern const char kInteractivePrompt[];
extern const char kQuitPrompt[];
extern const char kQuitEraser[];
extern const char kPagePrompt[];
extern const char kPageEraser[];
extern const char kClearLineText[];

extern const char kMsgMemory[];
extern const char kMsgUnknownProduct[];
extern const char kMsgAmbiguousProduct[];
extern const char kMsgConfigOpen[];
extern const char kMsgConfigNoVersion[];
extern const char kMsgConfigCorrupt[];
extern const char kMsgDataOpen[];
extern const char kMsgDataInfo[];
extern const char kMsgDataTooBig[];
extern const char kMsgDataMapping[];
extern const char kMsgDataView[];
extern const char kMsgDataChanged[];
extern const char kMsgLineTooLong[];
extern const char kMsgProductTooLong[];
extern const char kMsgDirectoryTooLong[];
extern const char kMsgSearchTooLong[];
extern const char kMsgOutputFailed[];

#endif  // NOMYX_CONSOLE_MESSAGES_H_
