; Bank 0, 0000-00FF: the restart vectors, the interrupt vectors and the filler up to the cartridge entry.
; No game routine starts here. The NOP runs lead into an RST 38h (or, behind the LCD-STAT and timer vectors,
; into their jumps); 0038 and the bytes between the runs hold no code of ours and run through the
; interpreter. The jump operands at 0041-0042, 0049-004A and 0052-0053 are also entered as instructions
; (LD D,1Dh / DEC E, RRCA / LD E,00h, LD E,00h), which fixes their bytes: 004B and 0053 are 00h.
	.include "hardware.inc"
	.include "routines.inc"

	.area _BANK00_VECTORS (ABS)

	.org 0x0000
; rst_00 .. rst_20 (0000-0020): 32 NOPs, then RST 38h at 0020. No inputs; each NOP takes 4 cycles.
rst_00::
	nop
func_0001::
	nop
	nop
	nop
	nop
	nop
func_0006::
	nop
	nop
rst_08::
	nop
func_0009::
	nop
	nop
	nop
	nop
	nop
	nop
	nop
rst_10::
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
rst_18::
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
rst_20::
	rst	0x38

	.org 0x0023
; Single RST 38h bytes: each pushes the address after it and continues at 0038.
func_0023::
	rst	0x38
	rst	0x38
func_0025::
	rst	0x38

	.org 0x0029
func_0029::
	rst	0x38

	.org 0x0035
func_0035::
	rst	0x38
func_0036::
	rst	0x38

	.org 0x003c
func_003c::
	rst	0x38

	.org 0x0040
; int_vblank: JP 1D16 (16 cycles). Its operand bytes 16h 1Dh decode as LD D,1Dh at 0041 and DEC E at 0042,
; which run on through the NOPs into the LCD-STAT vector's jump.
int_vblank::
	jp	vblank_handler
func_0041 == int_vblank + 1
func_0042 == int_vblank + 2
	nop
	nop
	nop
	nop
	nop
; int_lcd_stat: JP 1E0F. Operand bytes 0Fh 1Eh decode as RRCA at 0049 and, with 004B = 00h, LD E,00h at 004A.
int_lcd_stat::
	jp	lcd_stat_handler
func_0049 == int_lcd_stat + 1
	nop			; 004B: the operand of the LD E,00h decoded at 004A
func_004c::
	nop
	nop
	nop
	nop
; int_timer: JP 1E48. Operand bytes 48h 1Eh decode as LD C,B at 0051 and, with 0053 = 00h, LD E,00h at 0052.
int_timer::
	jp	timer_handler
func_0052 == int_timer + 2
	nop			; 0053: the operand of the LD E,00h decoded at 0052
	nop
func_0055::
	nop
	nop
	nop
; int_serial (0058): the game has no serial handler; NOPs run into the RST 38h at 0060.
int_serial::
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
; int_joypad (0060): no handler either; RST 38h.
int_joypad::
	rst	0x38

	.org 0x0066
func_0066::
	rst	0x38

	.org 0x0074
func_0074::
	rst	0x38

	.org 0x0084
; 0084-009F: 28 NOPs into the RST 38h at 00A0.
func_0084::
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
func_009c::
	nop
	nop
	nop
	nop
	rst	0x38

	.org 0x00a4
func_00a4::
	rst	0x38

	.org 0x00c5
; 00C5-00DF: 27 NOPs into the RST 38h at 00E0.
func_00c5::
	nop
func_00c6::
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	nop
	rst	0x38

	.org 0x00f3
func_00f3::
	rst	0x38

	.org 0x00fe
; 00FE-00FF: two RST 38h bytes before the cartridge entry.
func_00fe::
	rst	0x38
func_00ff::
	rst	0x38
