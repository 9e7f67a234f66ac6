(define (domain noop)
  (:requirements :strips)
  (:predicates (done) (at ?x))
  (:action noop
    :parameters ()
    :precondition (and)
    :effect (done)))
