; DI, then seventeen EIs with the timer interrupt requested and enabled. The first EI enables interrupts at the
; end of its own instruction and the second one runs before the service, so the handler finds the address of the
; third EI (the first one's + 2) on the stack. It stores that address in C000-C001 and stays there.
	.area _EI_CHAIN (ABS)

	.org 0x0050
	jp	timer_handler

	.org 0x0100
	nop
	jp	start

	.org 0x0150
start:
	ld	sp,#0xdffe
	xor	a
	ld	(0xc000),a
	ld	(0xc001),a
	ld	a,#0x04			; the timer interrupt, requested and enabled
	ldh	(0xff),a
	ldh	(0x0f),a
	di
	jp	chain

	.org 0x0200
chain:
	ei
	ei
	ei
	ei
	ei
	ei
	ei
	ei
	ei
	ei
	ei
	ei
	ei
	ei
	ei
	ei
	ei
after_chain:
	jr	after_chain

timer_handler:
	pop	hl
	ld	a,l
	ld	(0xc000),a
	ld	a,h
	ld	(0xc001),a
served:
	jr	served
