; Bank 0: the sound-effect and tune requests that code of every bank makes (1E96-1EE2), and the music
; restore after the actor's timers (3059-3075). The requests call the bank-5 driver with bank 5 mapped and map
; the caller's bank again (shadow first, then the register, on the way in and out).
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "bank_switch.inc"

	.area _BANK00_SOUND_REQUESTS (ABS)

	.org 0x1e96
; func_1e96: sound effect A (FFh stops every effect); always passed on. Out: BC preserved; A = the caller's
; bank; F as at entry (pushed with the bank, no flag changed before); DE, HL as the driver leaves them.
request_sound_effect::
func_1e96::
	push	bc
	ld	(sound_request_a_id),a
	ld	c,a
	ld	a,(rom_bank_shadow)
	push	af
	MAP_BANK 5
	ld	a,c
	call	effect_request
	pop	af
	RESTORE_BANK
	pop	bc
	ret

; func_1eb4: tune A (FFh stops the music). A repeat of the last tune passed on is dropped, except tune 5 and
; while the last sound effect is 21h. Out: BC preserved; A, F, DE, HL changed.
request_tune::
func_1eb4::
	push	bc
	ld	c,a
	cp	#5
	jr	z,tune_pass_on
	ld	a,(sound_request_a_id)
	cp	#0x21
	jr	z,tune_pass_on
	ld	a,(sound_request_b_id)
	cp	c
	jr	z,tune_done
tune_pass_on:
	ld	a,(rom_bank_shadow)
	push	af
	MAP_BANK 5
	ld	a,c
	ld	(sound_request_b_id),a
	call	tune_request
	pop	af
	RESTORE_BANK
tune_done:
	pop	bc
	ret

	.org 0x3059
; func_3059: requests current_tune_id again when both timer high bytes are 0 and the larger low byte is
; exactly 120 (78h); the request's own repeat rule applies. Out: A, F, E changed (and what func_1eb4 changes).
tune_restore_check::
func_3059::
	ld	a,(actor_timer_b+1)
	ld	e,a
	ld	a,(actor_timer_a+1)
	or	e
	ret	nz
	ld	a,(actor_timer_a)
	ld	e,a
	ld	a,(actor_timer_b)
	cp	e
	jr	nc,tune_restore_larger
	ld	a,e
tune_restore_larger:
	cp	#120
	ret	nz
	ld	a,(current_tune_id)
	jp	request_tune
