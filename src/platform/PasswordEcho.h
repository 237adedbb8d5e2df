#pragma once

class QLineEdit;

// Masks the field's text with "*", whatever bullet the style would draw.
void setAsteriskEcho(QLineEdit& edit);
