// The program's icon, compiled into the program from resources/.
#pragma once

class QIcon;

QIcon programicon();
