// The opening of the SMTP session, before the first item.
#pragma once

// The greeting, and HELO unless heloDomain is empty.
void OpenSession();
